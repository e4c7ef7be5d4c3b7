#ifndef OSTRA_GAMMATOOLS_MEMORY_STREAM_H_
#define OSTRA_GAMMATOOLS_MEMORY_STREAM_H_

// A byte stream over a growable buffer in memory. Writing beyond the end
// extends the buffer (a gap left by a seek past the end is zero-filled).

#include <cstdint>
#include <vector>

#include "gammatools/byte_stream.h"

namespace ostra {

class TMemoryStream : public TByteStream {
 public:
  TMemoryStream() = default;
  // A stream holding `bytes`, positioned at 0.
  explicit TMemoryStream(std::vector<uint8_t> bytes);

  size_t read(void* buffer, size_t count) override;
  void write(const void* data, size_t count) override;
  int64_t position() const override;
  int64_t size() const override;
  void seek(int64_t position) override;

  const std::vector<uint8_t>& bytes() const;
  // Empties the stream: size and position 0.
  void clear();

 private:
  std::vector<uint8_t> _buffer;
  int64_t _position = 0;
};

}  // namespace ostra

#endif  // OSTRA_GAMMATOOLS_MEMORY_STREAM_H_
