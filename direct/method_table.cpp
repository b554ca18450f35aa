// The direct service's methods: the request's "method" -> its handler. One line per method; a
// handler's name says where it lives (Direct<Name> in the folder of its subsystem).

#include <array>

#include "direct/client_login.h"
#include "direct/direct_call.h"

namespace torvik {

namespace {

constexpr std::array<DirectMethod, 0> kDirectMethods{{}};

}  // namespace

std::span<const DirectMethod> DirectMethods() {
  return kDirectMethods;
}

}  // namespace torvik
