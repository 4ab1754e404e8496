#include "tools/qvt/ProgressBar.h"

#include <cstdio>
#include <string>

namespace qvt {

void DrawProgress(int done, int total, double elapsed) {
    const double share = total > 0 ? static_cast<double>(done) / total : 1.0;
    const int filled = static_cast<int>(share * 30);
    std::fprintf(stderr, "\rhistory: [%s%s] %3d %%  %.1f s", std::string(filled, '#').c_str(),
                 std::string(30 - filled, '.').c_str(), static_cast<int>(share * 100), elapsed);
    std::fflush(stderr);
}

} // namespace qvt
