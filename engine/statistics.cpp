#include "compaction.h"

#include <cmath>

namespace veltrano {

std::optional<long long> ImprovementPercent(double compacted, double before)
{
    if (compacted == 0 || before == 0)
        return std::nullopt;
    // One operation at a time, each rounded to double, in this order: the figure
    // users know depends on it (23 compacted to 20 shows 14%, not 15%).
    const double a = compacted * 100;
    const double b = a / before;
    const double c = 100 / b;
    const double d = c * 100;
    const double e = d - 100;
    if (!std::isfinite(e))
        return std::nullopt;
    return static_cast<long long>(std::trunc(e));
}

std::optional<std::string> ImprovementText(double compacted, double before)
{
    const std::optional<long long> percent = ImprovementPercent(compacted, before);
    if (!percent)
        return std::nullopt;
    return std::to_string(*percent) + "%";
}

}  // namespace veltrano
