// The baseline of the whole-run benchmark: reads every line of the given files
// and parses it with RapidJSON, keeping nothing. Prints the bytes and lines read.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include <rapidjson/document.h>

int main(int argc, char** argv) {
  rapidjson::Document doc;
  size_t bytes = 0;
  size_t lines = 0;
  size_t invalid = 0;
  std::string line;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    while (std::getline(in, line)) {
      bytes += line.size() + 1;
      if (line.empty()) continue;
      ++lines;
      rapidjson::Document fresh;  // a fresh document per line, as a plain reader would
      fresh.Parse(line.data(), line.size());
      invalid += fresh.HasParseError();
      doc.Swap(fresh);
    }
  }
  std::cout << bytes << " bytes, " << lines << " lines, " << invalid << " invalid\n";
  return 0;
}
