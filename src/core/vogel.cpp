#include "core/methods.hpp"

namespace morvane {

Outcome vogel_approximation(Problem, const CancelCheck&) { throw InternalError{"not built yet", {}}; }

}  // namespace morvane
