// Whether the routes can ship every supply and demand, decided before any pivot: a maximum
// flow over the routes (Dinic's method), each route without a bound.
//
// The simplex reaches the same verdict only at its end (flow left on an artificial arc), after
// pivoting towards a plan that cannot exist; on a 50 000 x 50 000 network with 250 000 routes
// that took 10 to 105 seconds, where a maximum flow takes a fraction of one. When the flow
// falls short, it is the maximum flow the engine hands back. Which lines cannot be served is
// then the same for every maximum flow: the lines reachable in its residual network from a
// source left with supply (or reaching a destination left short) form the smallest minimum
// cut, which does not depend on the flow chosen.
//
// The graph: a super source feeds each source its supply, each destination passes its demand
// to a super sink, a route carries any amount. A greedy pass (each source fills its routes in
// order) ships most of it; then each phase labels the residual network by breadth from the
// sources with supply left (forward along any route, back along a route that carries flow)
// up to the first layer holding a destination left short, and augments along layered paths
// (current-arc pointers, so an arc found useless is not tried again in the phase).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/problem.hpp"
#include "engine/network.hpp"

namespace morvane::engine {

// What the search found: every supply can be shipped, it cannot (the flow is maximum), or the
// search stopped at its budget without knowing.
enum class Shipping { kEverything, kShort, kUnknown };

// Work the search may take, in arcs and nodes visited per arc and node of the network. The
// 50 000^2 networks with no plan in bench/bench_fastpaths.py took 19 to 41 times their size
// (41 with random quantities, once the lines without any were left out of the network);
// a tight balanced network that has a plan took 100 to 140 times (three times the simplex's
// own time there), so past the budget the search gives up and the simplex decides, as it
// always did: the budget is what such a network pays for the question. Beside the simplex,
// on a second thread, the search delays nothing and may take much longer (past the budget
// the simplex decides alone; with random quantities that took 48 s instead of 0.6 s).
constexpr std::uint64_t kFlowBudget = 48;
constexpr std::uint64_t kFlowBudgetBeside = 256;

// Sparse networks only (dense ones without forbidden cells always have a plan). `flow` gets
// one quantity per arc.
template <class Cost>
Shipping maximum_flow(const Network<Cost>& net, std::vector<Quantity>& flow,
                      const CancelCheck& cancel, std::uint64_t budget_per_size = kFlowBudget) {
  const Node m = net.m, n = net.n;
  const Arc arcs = net.arcs;
  const Arc* row_start = net.row_start.data();
  const std::int32_t* column = net.column.data();
  flow.assign(static_cast<std::size_t>(arcs), 0);
  std::vector<Quantity> excess(net.supply), need(net.demand);

  // Greedy start.
  Quantity left = 0;
  for (Node i = 0; i < m; ++i) {
    for (Arc e = row_start[i]; e < row_start[i + 1] && excess[i] > 0; ++e) {
      Quantity& want = need[column[e]];
      const Quantity q = std::min(excess[i], want);
      flow[e] += q;
      excess[i] -= q;
      want -= q;
    }
    left += excess[i];
    cancel.after(static_cast<std::size_t>(row_start[i + 1] - row_start[i]) + 1);
  }
  if (left == 0) return Shipping::kEverything;
  const std::uint64_t budget =
      budget_per_size * (static_cast<std::uint64_t>(arcs) + static_cast<std::uint64_t>(m + n));
  std::uint64_t spent = 0;

  // Arcs by destination (the reverse direction), with each arc's source.
  std::vector<Arc> col_start(static_cast<std::size_t>(n) + 1, 0);
  for (Arc e = 0; e < arcs; ++e) ++col_start[column[e] + 1];
  for (Node j = 0; j < n; ++j) col_start[j + 1] += col_start[j];
  std::vector<Arc> col_arc(static_cast<std::size_t>(arcs));
  std::vector<Node> col_source(static_cast<std::size_t>(arcs));
  {
    std::vector<Arc> next(col_start.begin(), col_start.end() - 1);
    for (Node i = 0; i < m; ++i)
      for (Arc e = row_start[i]; e < row_start[i + 1]; ++e) {
        const Arc k = next[column[e]]++;
        col_arc[k] = e;
        col_source[k] = i;
      }
  }
  cancel.after(static_cast<std::size_t>(arcs) * 2);

  std::vector<std::int32_t> level_s(static_cast<std::size_t>(m)),
      level_d(static_cast<std::size_t>(n));
  std::vector<Arc> cur_s(static_cast<std::size_t>(m)), cur_d(static_cast<std::size_t>(n));
  std::vector<Node> queue;
  queue.reserve(static_cast<std::size_t>(m + n));
  // The path being grown: nodes (sources >= 0, destinations as -1 - j) and the arcs between.
  std::vector<Node> path;
  std::vector<Arc> path_arc;

  for (;;) {
    // Layers: sources at even levels, destinations at odd ones (destination j is m + j in the
    // queue).
    std::fill(level_s.begin(), level_s.end(), -1);
    std::fill(level_d.begin(), level_d.end(), -1);
    queue.clear();
    for (Node i = 0; i < m; ++i)
      if (excess[i] > 0) {
        level_s[i] = 0;
        queue.push_back(i);
      }
    std::int32_t last = -1;  // the level of the destinations left short, once found
    std::size_t work = 0;
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const Node u = queue[head];
      if (u < m) {
        const std::int32_t next = level_s[u] + 1;
        if (last >= 0 && next > last) break;
        work += static_cast<std::size_t>(row_start[u + 1] - row_start[u]);
        for (Arc e = row_start[u]; e < row_start[u + 1]; ++e) {
          const Node j = column[e];
          if (level_d[j] >= 0) continue;
          level_d[j] = next;
          if (need[j] > 0)
            last = next;
          else
            queue.push_back(m + j);
        }
      } else {
        const Node j = u - m;
        const std::int32_t next = level_d[j] + 1;
        if (last >= 0) break;
        work += static_cast<std::size_t>(col_start[j + 1] - col_start[j]);
        for (Arc k = col_start[j]; k < col_start[j + 1]; ++k) {
          const Node i = col_source[k];
          if (level_s[i] >= 0 || flow[col_arc[k]] == 0) continue;
          level_s[i] = next;
          queue.push_back(i);
        }
      }
    }
    cancel.after(work + queue.size());
    spent += work + queue.size();
    if (last < 0) return Shipping::kShort;  // no destination left short is reachable: maximum

    for (Node i = 0; i < m; ++i) cur_s[i] = row_start[i];
    for (Node j = 0; j < n; ++j) cur_d[j] = col_start[j];
    work = 0;
    for (Node start = 0; start < m; ++start) {
      while (excess[start] > 0 && level_s[start] == 0) {
        // Grow a path from `start` to a destination left short on the last level.
        path.assign(1, start);
        path_arc.clear();
        bool reached = false;
        while (!path.empty() && !reached) {
          const Node u = path.back();
          ++work;
          if (u >= 0) {
            Arc& e = cur_s[u];
            const std::int32_t next = level_s[u] + 1;
            while (e < row_start[u + 1] && level_d[column[e]] != next) ++e;
            if (e == row_start[u + 1]) {
              level_s[u] = -1;  // a dead end for the rest of the phase
              path.pop_back();
              if (!path_arc.empty()) path_arc.pop_back();
              continue;
            }
            const Node j = column[e];
            path.push_back(-1 - j);
            path_arc.push_back(e);
            if (next == last) reached = true;
          } else {
            const Node j = -1 - u;
            Arc& k = cur_d[j];
            const std::int32_t next = level_d[j] + 1;
            while (k < col_start[j + 1] &&
                   (level_s[col_source[k]] != next || flow[col_arc[k]] == 0))
              ++k;
            if (k == col_start[j + 1] || level_d[j] == last) {
              level_d[j] = -1;
              path.pop_back();
              path_arc.pop_back();
              continue;
            }
            path.push_back(col_source[k]);
            path_arc.push_back(col_arc[k]);
          }
        }
        if (!reached) break;  // start itself is a dead end
        const Node end = -1 - path.back();
        if (need[end] == 0) {  // filled by an earlier path of this phase
          level_d[end] = -1;
          continue;
        }
        Quantity delta = std::min(excess[start], need[end]);
        for (std::size_t k = 1; k < path_arc.size(); k += 2)
          delta = std::min(delta, flow[path_arc[k]]);
        for (std::size_t k = 0; k < path_arc.size(); ++k)
          flow[path_arc[k]] += k % 2 == 0 ? delta : -delta;
        excess[start] -= delta;
        need[end] -= delta;
        if (need[end] == 0) level_d[end] = -1;
        work += path.size();
      }
      if (work > CancelCheck::kPollWork) {
        cancel.after(work);
        spent += work;
        work = 0;
      }
    }
    cancel.after(work);
    spent += work;
    bool any = false;
    for (Node i = 0; i < m && !any; ++i) any = excess[i] > 0;
    if (!any) return Shipping::kEverything;
    if (spent > budget) return Shipping::kUnknown;
  }
}

}  // namespace morvane::engine
