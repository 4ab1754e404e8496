// The progress bar on the terminal while the drive's history comes in.
#pragma once

namespace qvt {

// Draws the bar over the line it drew before, on stderr: done of total records after elapsed seconds.
void DrawProgress(int done, int total, double elapsed);

} // namespace qvt
