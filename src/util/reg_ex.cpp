/*
 * Wraps PCRE2's 8-bit API. The constructor compiles the pattern, tries JIT, and makes match data
 * sized for the pattern's groups plus a context holding the step and depth limits. match runs one
 * search with these, and find and replaceAll read its result codes. The three handles sit in
 * unique_ptrs whose deleters call PCRE2's free functions.
 */
#include "util/reg_ex.h"

// Must come before the header, so the pcre2_* names map to the 8-bit library whose _8 types the
// header declares.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace ostra {
namespace {

// Identifiers are short: a sane pattern decides in a few hundred steps, and
// this many take well under a millisecond.
constexpr uint32_t kMatchLimit = 100000;
constexpr uint32_t kDepthLimit = 10000;

}  // namespace

void TRegEx::CodeDeleter::operator()(pcre2_code* code) const { pcre2_code_free(code); }

void TRegEx::MatchDataDeleter::operator()(pcre2_match_data* data) const {
  pcre2_match_data_free(data);
}

void TRegEx::MatchContextDeleter::operator()(pcre2_match_context* context) const {
  pcre2_match_context_free(context);
}

TRegEx::TRegEx(std::string_view pattern) {
  int errorCode;
  PCRE2_SIZE errorOffset;
  _code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0,
                            &errorCode, &errorOffset, nullptr));
  // A failed compile leaves all three handles null; find and replaceAll check _code before
  // matching.
  if (!_code) return;
  pcre2_jit_compile(_code.get(), PCRE2_JIT_COMPLETE);  // falls back to the interpreter on failure
  _matchData.reset(pcre2_match_data_create_from_pattern(_code.get(), nullptr));
  _matchContext.reset(pcre2_match_context_create(nullptr));
  pcre2_set_match_limit(_matchContext.get(), kMatchLimit);
  pcre2_set_depth_limit(_matchContext.get(), kDepthLimit);
}

TRegEx::~TRegEx() = default;
TRegEx::TRegEx(TRegEx&&) noexcept = default;
TRegEx& TRegEx::operator=(TRegEx&&) noexcept = default;

int TRegEx::match(std::string_view subject, size_t offset, uint32_t options) const {
  return pcre2_match(_code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset, options,
                     _matchData.get(), _matchContext.get());
}

TRegEx::Outcome TRegEx::find(std::string_view subject) const {
  if (!_code) return Outcome::kNoMatch;
  // PCRE2_NOTEMPTY rejects empty matches, so a* finds nothing in "bcd".
  const int rc = match(subject, 0, PCRE2_NOTEMPTY);
  if (rc >= 0) return Outcome::kMatch;
  // A JIT-run match that runs out of stack reports PCRE2_ERROR_JIT_STACKLIMIT, so that counts as
  // the limit too.
  if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT) {
    return Outcome::kLimitHit;
  }
  return Outcome::kNoMatch;
}

std::string TRegEx::replaceAll(std::string_view subject, std::string_view replacement) const {
  if (!_code) return std::string(subject);
  std::string result;
  PCRE2_SIZE offset = 0;
  uint32_t options = 0;
  // offset may equal the size, so an empty match at the end counts: x* with "-" on "ab" gives
  // "-a-b-".
  while (offset <= subject.size()) {
    const int rc = match(subject, offset, options);
    if (rc < 0) {
      // A plain no-match, a limit or any error ends the loop; only a failed retry after an empty
      // match steps on.
      if (options == 0 || rc != PCRE2_ERROR_NOMATCH) break;
      // No non-empty match at an empty match's position: step over one character.
      if (offset < subject.size()) result += subject[offset];
      ++offset;
      options = 0;
      continue;
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(_matchData.get());
    result.append(subject, offset, ovector[0] - offset);
    for (size_t i = 0; i < replacement.size(); ++i) {
      const char c = replacement[i];
      if (c == '\\' && i + 1 < replacement.size() && replacement[i + 1] >= '0' &&
          replacement[i + 1] <= '9') {
        const int group = replacement[++i] - '0';
        // Groups at or above rc took no part, and an unset group adds nothing: (a)|(b) matching
        // "b" leaves \1 empty; \0 is the whole match.
        if (group < rc && ovector[2 * group] != PCRE2_UNSET) {
          result.append(subject, ovector[2 * group], ovector[2 * group + 1] - ovector[2 * group]);
        }
      } else {
        result += c;
      }
    }
    offset = ovector[1];
    // After an empty match, the next match must not be empty at the same place.
    options = ovector[0] == ovector[1] ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
  }
  // Appends what follows the last match, or everything from where a limit or error stopped the
  // loop.
  if (offset < subject.size()) result.append(subject, offset, std::string_view::npos);
  return result;
}

}  // namespace ostra
