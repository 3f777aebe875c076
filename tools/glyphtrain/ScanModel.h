#pragma once
// What print and capture do to a glyph on its way to the reader, applied to grey planes: a
// leaning typeface, strokes broken by worn print, uneven light over the page, sensor noise and
// the blocks of JPEG compression. Grey levels run from 0 (black) to 255 (white paper).

#include "GreyPlane.h"
#include "Random.h"

namespace glyphtrain {

// The plane leaning by `shear` columns per row (positive: the top moves right), around its
// middle row; it grows wide enough to keep every pixel. Uncovered pixels get `fill`.
GreyPlane sheared(const GreyPlane& plane, double shear, float fill);

// `count` thin cuts of paper (`width` pixels wide) across random lines through the plane's
// middle half, as a dry or worn ribbon leaves gaps in strokes.
void cutStrokes(GreyPlane& plane, int count, double width, float paper, toolsupport::Random& random);

// Light falling unevenly: a linear ramp of `range` grey levels over the plane's diagonal, in
// the direction `angle` (radians), added to every pixel.
void addLightRamp(GreyPlane& plane, double range, double angle);

// Independent Gaussian noise of `sigma` grey levels on every pixel.
void addNoise(GreyPlane& plane, double sigma, toolsupport::Random& random);

// A JPEG encoder's loss: 8 x 8 blocks (the grid starting at `offsetX`, `offsetY` in 0..7, since
// the glyph lies anywhere in the compressed picture) through the discrete cosine transform,
// quantised with the standard luminance table scaled to `quality` (1..100), and back. Values are
// clamped to 0..255 first, as they are in an 8-bit picture.
void jpegRoundTrip(GreyPlane& plane, int quality, int offsetX, int offsetY);

} // namespace glyphtrain
