#include "core/methods.hpp"

namespace morvane {

Outcome modi_optimization(Problem, AllocationMatrix, const CancelCheck&) {
  throw InternalError{"not built yet", {}};
}

}  // namespace morvane
