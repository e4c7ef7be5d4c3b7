#ifndef OSTRA_TESTS_EXPORT_EXTERNAL_READER_H_
#define OSTRA_TESTS_EXPORT_EXTERNAL_READER_H_

// Runs the programs that read exported files back the way users do (gpsbabel,
// python3), so the tests check the files against real consumers.

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>

namespace ostra {
namespace testing_support {

inline bool hasProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A path as one shell word.
inline std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

struct ProgramRun {
  int status = -1;     // exit status; -1 when the program did not end normally
  std::string output;  // standard output
};

// Runs `command` through the shell and collects its standard output.
inline ProgramRun runProgram(const std::string& command) {
  ProgramRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) run.output.append(chunk, got);
  const int status = pclose(pipe);
  if (status != -1 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

}  // namespace testing_support
}  // namespace ostra

#endif  // OSTRA_TESTS_EXPORT_EXTERNAL_READER_H_
