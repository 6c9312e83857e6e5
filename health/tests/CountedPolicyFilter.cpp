// A policy-filter library whose result text carries a NUL within its length and more text
// after it, so that callers must take the result by its length.
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

int Answer(char** result, uint32_t* resultLength) {
  static const char kText[] = "(a 1)\0(b 2)-not-part-of-the-result";
  char* copy = static_cast<char*>(std::malloc(sizeof kText));
  if (!copy) return 1;
  std::memcpy(copy, kText, sizeof kText);
  *result = copy;
  *resultLength = 11;  // "(a 1)", the NUL, "(b 2)"
  return 0;
}

}  // namespace

extern "C" int QUARN_BRIMOToQuarnExpressionString(const char*, uint32_t, char** result, uint32_t* resultLength) {
  return Answer(result, resultLength);
}

extern "C" int QUARN_BRIMOToQuarnPolicyFilter(const char*, uint32_t, char** result, uint32_t* resultLength) {
  return Answer(result, resultLength);
}
