#ifndef OSTRA_MODEL_JSON_OBJECT_WRITER_H_
#define OSTRA_MODEL_JSON_OBJECT_WRITER_H_

// The record writer lives in util; the legacy fixer still includes it by this
// name.
#include "util/json_object_writer.h"

#endif  // OSTRA_MODEL_JSON_OBJECT_WRITER_H_
