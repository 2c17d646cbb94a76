// Judging a candidate difference before it is drawn: whether the object stays in view, and
// whether mirroring it would show at all.
#pragma once
#include "scene.h"

namespace levelgen {

// The share of the object's footprint that the objects drawn after it (later in the
// scene's list) leave uncovered, 0 to 1.
double VisibleShare(const Scene& scene, size_t index);

// The share of the object's pixels that look different once it is mirrored: the object is
// drawn alone on grey as it is and mirrored, and the pixels that moved by at least
// `clearDeltaE` are counted against every pixel either drawing covers.
double MirrorChange(const Object& object, float clearDeltaE);

// Delta E between two body colours.
float ColourDeltaE(Color a, Color b);

}  // namespace levelgen
