#pragma once

// What a request for values (VirtualMegaCanvas::GetRegion) or for a picture (the painters'
// Paint, Prepare and RenderLayer) came to. Other non-zero values are a FillTile's own status,
// passed on unchanged.
inline constexpr int kComplete = 0;       // everything asked for is there
inline constexpr int kNothingToDraw = 1;  // the request is empty: nothing to compute or show
inline constexpr int kBudgetSpent = 2;    // the tile budget ran out: repeat the request to go on
