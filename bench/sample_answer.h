// The large answer every benchmark of a big read uses: the resolve endpoint's JSON body with
// 200,000 secrets named SECRET_NAME_000000 upwards, each with 80 random letters and digits
// (the same for every call), about 20.8 MB compact. Pure functions, safe from any thread.
#pragma once

#include <string>

namespace vantle::bench {

inline constexpr int kSampleSecrets = 200000;

// {"secrets":{"SECRET_NAME_000000":"...",...}}; pretty-printed with two-space indents when
// `indented`, as a pretty-printing server would send it.
std::string MakeSampleAnswer(bool indented = false);

}  // namespace vantle::bench
