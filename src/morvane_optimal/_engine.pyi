# The native engine's interface (src/engine/python/engine_module.cpp).
import numpy as np
import numpy.typing as npt

_Int64 = npt.NDArray[np.int64]

def solve_dense(
    supply: _Int64, demand: _Int64, costs: _Int64, allowed: npt.NDArray[np.bool_] | None, /
) -> tuple[bool, _Int64, _Int64, _Int64]: ...
def solve_sparse(
    supply: _Int64, demand: _Int64, indptr: _Int64, indices: _Int64, costs: _Int64, /
) -> tuple[bool, _Int64, _Int64, _Int64]: ...
def limit_ok(max_abs_cost: int, m: int, n: int, total: int, /) -> bool: ...
