// The test programs' precompiled headers (GoogleTest and GoogleMock) are
// built with this file; it holds no code of its own.
