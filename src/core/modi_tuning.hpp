// MODI's tuning constants, in one place. None of them changes a result: each trades time or
// memory on one side against the other, and the line beside it says what. The work budget's
// constants decide where a call that does not end in the plain form stops, so changing one of
// those changes the result of such calls (and only of those).
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvane::modi {

// Room kept inside the run's objects (SmallVector) before they go to the heap: larger keeps
// more small problems free of allocation, at the cost of bigger objects for every call.
inline constexpr std::size_t kSmallCells = 24;  // cells of the block
inline constexpr std::size_t kSmallLines = 12;  // rows plus columns
inline constexpr std::size_t kSmallLoop = 12;   // cells of a loop

// Blocks of at most this many cells keep no state hash: comparing two such states outright
// costs less than keeping a hash up to date on every change of a quantity.
inline constexpr std::size_t kUnhashedCells = 64;

// Lines of the basis lists up to this long insert and erase by a plain shift; longer ones by a
// binary search and a library move, which pay off only past a few cache lines.
inline constexpr std::uint32_t kShortLine = 16;

// Blocks of this many cells or more keep a column-major copy of the costs (32-bit, or 16-bit
// when they span less than 2^16), which the kept pricing needs: the copy's memory and time
// against pricing every cell on every iteration. Smaller blocks always price in full.
inline constexpr std::size_t kColumnCells = 256;

// Full pricing: rows shorter than this are priced cell by cell; longer ones by a vectorised
// minimum and a search for its first cell, whose setup only pays off on longer rows.
inline constexpr std::size_t kShortRow = 16;

// A row's minimum is taken over chunks of this many columns as vectorised loops; the first
// chunk holding the smallest value is then searched cell by cell: longer chunks, fewer
// compares between chunks but a longer search in the last one.
inline constexpr std::size_t kRowChunk = 64;

// Kept pricing: rows in blocks of this many, with each block's smallest bound, so that the
// first row with the smallest bound is found from m / kPricingBlock block minima and one
// block's rows; larger blocks, fewer minima to scan but more rows per block to refresh.
inline constexpr std::size_t kPricingBlock = 64;

// Kept pricing: columns priced per sweep over the rows: each row's bound is loaded and stored
// once per group; more columns per group, fewer sweeps but more streams read at once.
inline constexpr std::size_t kColumnGroup = 8;

// The work budget (modi_ending.cpp): 2^13 units per cell of the block, at least 2^25, plus a
// fixed charge per stepped iteration. Larger budgets let longer runs through before a call
// that does not end in the plain form returns; smaller ones return from such calls sooner.
inline constexpr std::uint64_t kWorkPerCell = std::uint64_t{1} << 13;
inline constexpr std::uint64_t kWorkFloor = std::uint64_t{1} << 25;
inline constexpr std::uint64_t kWorkPerIteration = 64;
// An iteration on the tree route is charged at most 1 / (kTreeStepsPerLine * (m + n)) of the
// budget, so that at least that many iterations per line always fit: room for the long runs
// of large problems against the time a run can take when each iteration prices every cell.
inline constexpr std::uint64_t kTreeStepsPerLine = 64;

// Periodic runs shorter than this are stepped, not jumped: a jump costs a pass over the block,
// and stepping short runs lets a longer period around them show.
inline constexpr std::uint64_t kShortestJump = 256;

// The period finder (modi_periodic.hpp): the longest period looked for and the records kept
// for it (at most kKeptLoopCells loop cells in all), the keys remembered, the rolling-hash
// scales (windows of 16, 64, ..., 16 * 4^(kScales - 1) steps) and their table, and the
// candidates followed at once: longer periods and more candidates find more runs to jump,
// at the cost of memory and of work on every stepped iteration.
inline constexpr std::size_t kMaxPeriod = 2048;
inline constexpr std::size_t kKeptLoopCells = std::size_t{1} << 22;
inline constexpr std::size_t kKeyRing = 8192;
inline constexpr std::size_t kScales = 5;
inline constexpr std::size_t kTable = 4096;
inline constexpr std::size_t kMaxCandidates = 16;

}  // namespace morvane::modi
