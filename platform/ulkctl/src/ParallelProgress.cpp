/*
 * Keeps one percentage per child step and reports their truncated average as the whole, so the
 * children may advance in any order.
 */
#include <numeric>

#include "ulkctl/QuarnPlugin.h"

namespace Pellux {
namespace Quarn {

NonLeafProgress::NonLeafProgress(std::string name, std::int32_t steps)
    : Progress(std::move(name), steps), _children(steps > 0 ? static_cast<std::size_t>(steps) : 0u, 0) {}

NonLeafProgress::~NonLeafProgress() = default;

void NonLeafProgress::UpdateWholeProgress(std::size_t child, std::int32_t percent) {
  if (child < _children.size()) _children[child] = percent;
}

std::int32_t NonLeafProgress::GetPercentage() const {
  if (_children.empty()) return 0;
  // Summed as long long to stay clear of 32-bit overflow; children at 100, 100 and 0 give 200 / 3
  // = 66.
  const long long sum = std::accumulate(_children.begin(), _children.end(), 0LL);
  return static_cast<std::int32_t>(sum / static_cast<long long>(_children.size()));
}

ParallelProgress::~ParallelProgress() = default;

}  // namespace Quarn
}  // namespace Pellux
