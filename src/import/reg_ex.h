#ifndef OSTRA_IMPORT_REG_EX_H_
#define OSTRA_IMPORT_REG_EX_H_

// A compiled PCRE2 regular expression: unanchored, case-sensitive, no other
// options. Compile once and reuse: templates ask for every sensor and quantity
// of every data file. Not safe for concurrent use of one object.

#include <memory>
#include <string>
#include <string_view>

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;

namespace ostra {

class RegEx {
 public:
  // A pattern that does not compile matches nothing.
  explicit RegEx(std::string_view pattern);
  ~RegEx();
  RegEx(RegEx&&) noexcept;
  RegEx& operator=(RegEx&&) noexcept;

  bool valid() const { return code_ != nullptr; }

  // True when the expression matches somewhere in `subject` with a match that
  // is not empty.
  bool search(std::string_view subject) const;

  // Replaces every match in `subject` by `replacement`, in which \1 to \9
  // stand for the text of the groups.
  std::string replaceAll(std::string_view subject, std::string_view replacement) const;

 private:
  struct CodeDeleter {
    void operator()(pcre2_real_code_8* code) const;
  };
  struct MatchDataDeleter {
    void operator()(pcre2_real_match_data_8* data) const;
  };

  std::unique_ptr<pcre2_real_code_8, CodeDeleter> code_;
  std::unique_ptr<pcre2_real_match_data_8, MatchDataDeleter> matchData_;
};

}  // namespace ostra

#endif  // OSTRA_IMPORT_REG_EX_H_
