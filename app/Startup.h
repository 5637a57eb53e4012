#pragma once

class CMapPainter;

// The guarded start-up: the three windows in order, the two painters handed to their windows,
// the event loop. Whatever escapes is reported once; always returns 0.
int RunMandelscan();

// The painters made by start-up; they live until the process ends and are never deleted.
CMapPainter* MandelbrotPainterInstance();
CMapPainter* JuliaPainterInstance();
