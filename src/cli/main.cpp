#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/front_end.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // The front end, with the project it owns, is left to the operating system:
  // every output file is closed by now, and freeing a large survey's millions
  // of records one by one would add a tenth to the run.
  auto* frontEnd = new ostra::TFrontEnd(std::cout, std::cerr);
  const int status = frontEnd->run(arguments);
  std::cout.flush();
  std::_Exit(status);
}
