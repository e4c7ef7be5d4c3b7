#ifndef OSTRA_SURVEY_GEN_OUTPUT_FILE_H_
#define OSTRA_SURVEY_GEN_OUTPUT_FILE_H_

// A text file written through a large buffer. Callers append lines to text()
// and call endLine(); the buffer goes to the file whenever it is full and at
// close(). Failures raise OstraError naming the file.

#include <cstdio>
#include <memory>
#include <string>

namespace ostra {

class OutputFile {
 public:
  // Creates or replaces the file.
  explicit OutputFile(std::string path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Closes the file if close() was not called; errors are then lost.
  ~OutputFile();

  std::string& text() { return buffer_; }
  // Ends the current line with `lineEnd` and writes the buffer out when full.
  void endLine(const char* lineEnd = "\n");
  // Writes what is buffered and closes the file.
  void close();

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };

  void flush();
  [[noreturn]] void fail(const char* what) const;

  std::string path_;
  std::unique_ptr<std::FILE, Closer> file_;
  std::string buffer_;
};

}  // namespace ostra

#endif  // OSTRA_SURVEY_GEN_OUTPUT_FILE_H_
