#pragma once

#include <cstdint>

class CMapPainter;
class TForm1;
class TileMemory;

// The guarded start-up: the three windows in order, the two painters handed to their windows
// with one bound on the memory of their tiles, the event loop. tileMemoryMiB sets the bound
// [MiB]; 0 takes the default, DefaultTileMemoryMiB(). Whatever escapes is reported once; always
// returns 0.
int RunMandelscan(std::int64_t tileMemoryMiB = 0);

// Makes the colour window a child of the Mandelbrot window on the desktop: kept above it (on
// Wayland too, where nothing else keeps a window above another), minimised and restored with it,
// and never tied to the toolkit's hidden leader window instead. Called before the colour window
// is first shown, once the Mandelbrot window exists; without one it does nothing.
void KeepAboveMandelbrotWindow(TForm1* colourWindow);

// The painters made by start-up and the bound they share; they live until the process ends and
// are never deleted.
CMapPainter* MandelbrotPainterInstance();
CMapPainter* JuliaPainterInstance();
TileMemory* TileMemoryInstance();

// The smallest bound on tile memory [MiB]: room for a complete layer of each set window at
// once, at the largest window and the largest device pixel ratio, so that both pictures can
// always complete even while they fill in together.
std::int64_t MinimumTileMemoryMiB();
// A quarter of physical memory, at most 4 GiB, at least the minimum [MiB].
std::int64_t DefaultTileMemoryMiB();
