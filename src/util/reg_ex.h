#ifndef OSTRA_UTIL_REG_EX_H_
#define OSTRA_UTIL_REG_EX_H_

// A compiled PCRE2 regular expression: unanchored, case-sensitive, no other
// options, JIT-compiled where the platform allows. Compile once and reuse:
// templates ask for every sensor and quantity of every data file. Not safe for
// concurrent use of one object.
//
// Patterns come from data files and templates, so a match is bounded: one
// that takes more than a fixed number of backtracking steps (a pattern such as
// (a+)+$ against a long identifier) gives up with kLimitHit instead of
// running for seconds.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;
struct pcre2_real_match_context_8;

namespace ostra {

class TRegEx {
 public:
  // A pattern that does not compile matches nothing.
  explicit TRegEx(std::string_view pattern);
  ~TRegEx();
  TRegEx(TRegEx&&) noexcept;
  TRegEx& operator=(TRegEx&&) noexcept;

  enum class Outcome { kMatch, kNoMatch, kLimitHit };

  bool valid() const { return _code != nullptr; }

  // Whether the expression matches somewhere in `subject` with a match that
  // is not empty, or gave up at the step limit.
  Outcome find(std::string_view subject) const;
  // True for kMatch only: a match that hits the limit counts as no match.
  bool search(std::string_view subject) const { return find(subject) == Outcome::kMatch; }

  // Replaces every match in `subject` by `replacement`, in which \1 to \9
  // stand for the text of the groups. A match that hits the step limit ends
  // the replacement there; the rest of `subject` is kept as it is.
  std::string replaceAll(std::string_view subject, std::string_view replacement) const;

 private:
  struct CodeDeleter {
    void operator()(pcre2_real_code_8* code) const;
  };
  struct MatchDataDeleter {
    void operator()(pcre2_real_match_data_8* data) const;
  };
  struct MatchContextDeleter {
    void operator()(pcre2_real_match_context_8* context) const;
  };

  // PCRE2's result code for `subject` from `offset` on.
  int match(std::string_view subject, size_t offset, uint32_t options) const;

  std::unique_ptr<pcre2_real_code_8, CodeDeleter> _code;
  std::unique_ptr<pcre2_real_match_data_8, MatchDataDeleter> _matchData;
  std::unique_ptr<pcre2_real_match_context_8, MatchContextDeleter> _matchContext;
};

}  // namespace ostra

#endif  // OSTRA_UTIL_REG_EX_H_
