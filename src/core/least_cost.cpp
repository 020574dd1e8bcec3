#include "core/methods.hpp"

namespace morvane {

Outcome least_cost_method(Problem, const CancelCheck&) { throw InternalError{"not built yet", {}}; }

}  // namespace morvane
