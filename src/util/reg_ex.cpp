#include "util/reg_ex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace ostra {
namespace {

// Identifiers are short: a sane pattern decides in a few hundred steps, and
// this many take well under a millisecond.
constexpr uint32_t kMatchLimit = 100000;
constexpr uint32_t kDepthLimit = 10000;

}  // namespace

void RegEx::CodeDeleter::operator()(pcre2_code* code) const { pcre2_code_free(code); }

void RegEx::MatchDataDeleter::operator()(pcre2_match_data* data) const {
  pcre2_match_data_free(data);
}

void RegEx::MatchContextDeleter::operator()(pcre2_match_context* context) const {
  pcre2_match_context_free(context);
}

RegEx::RegEx(std::string_view pattern) {
  int errorCode;
  PCRE2_SIZE errorOffset;
  code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0,
                            &errorCode, &errorOffset, nullptr));
  if (!code_) return;
  pcre2_jit_compile(code_.get(), PCRE2_JIT_COMPLETE);  // falls back to the interpreter on failure
  matchData_.reset(pcre2_match_data_create_from_pattern(code_.get(), nullptr));
  matchContext_.reset(pcre2_match_context_create(nullptr));
  pcre2_set_match_limit(matchContext_.get(), kMatchLimit);
  pcre2_set_depth_limit(matchContext_.get(), kDepthLimit);
}

RegEx::~RegEx() = default;
RegEx::RegEx(RegEx&&) noexcept = default;
RegEx& RegEx::operator=(RegEx&&) noexcept = default;

int RegEx::match(std::string_view subject, size_t offset, uint32_t options) const {
  return pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset, options,
                     matchData_.get(), matchContext_.get());
}

RegEx::Outcome RegEx::find(std::string_view subject) const {
  if (!code_) return Outcome::kNoMatch;
  const int rc = match(subject, 0, PCRE2_NOTEMPTY);
  if (rc >= 0) return Outcome::kMatch;
  if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT) {
    return Outcome::kLimitHit;
  }
  return Outcome::kNoMatch;
}

std::string RegEx::replaceAll(std::string_view subject, std::string_view replacement) const {
  if (!code_) return std::string(subject);
  std::string result;
  PCRE2_SIZE offset = 0;
  uint32_t options = 0;
  while (offset <= subject.size()) {
    const int rc = match(subject, offset, options);
    if (rc < 0) {
      if (options == 0 || rc != PCRE2_ERROR_NOMATCH) break;
      // No non-empty match at an empty match's position: step over one character.
      if (offset < subject.size()) result += subject[offset];
      ++offset;
      options = 0;
      continue;
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(matchData_.get());
    result.append(subject, offset, ovector[0] - offset);
    for (size_t i = 0; i < replacement.size(); ++i) {
      const char c = replacement[i];
      if (c == '\\' && i + 1 < replacement.size() && replacement[i + 1] >= '0' &&
          replacement[i + 1] <= '9') {
        const int group = replacement[++i] - '0';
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
  if (offset < subject.size()) result.append(subject, offset, std::string_view::npos);
  return result;
}

}  // namespace ostra
