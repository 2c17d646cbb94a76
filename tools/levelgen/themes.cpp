// The built-in themes: city, forest, seaside, farm, park and village. To add one, append a Theme to the list
// below (docs/levelgen.md walks through it).
#include "themes.h"

#include <utility>

#include "objects.h"

namespace levelgen {

namespace {

// Builds the fixed list of themes on first use and hands it out by reference. Four helpers each
// fill a Zone for one sort of strip and leave the fields they don't set at the defaults in
// themes.h; MakeThemes joins their results with colour bands. Order carries meaning: a later zone
// is drawn over an earlier one, and a theme's place in the list is its category. CheckThemes walks
// the same list and looks its kind names up in the kind table, because a misspelt name still
// compiles.
Zone Sun(float top, float bottom) {
  Zone z;
  z.top = top;
  z.bottom = bottom;
  z.scaleTop = z.scaleBottom = 0.85f;
  // Zero is allowed, so a picture may have no sun.
  z.minCount = 0;
  z.maxCount = 1;
  z.kinds = {{"sun"}};
  return z;
}

// The scale shrinks downwards, the reverse of Ground: in the sky, things near the horizon are the
// far ones. Overlap is held to 0.1, tighter than the default 0.25.
Zone Sky(float bottom, int minCount, int maxCount, std::vector<KindChoice> kinds) {
  Zone z;
  z.top = 0.08f;
  z.bottom = bottom;
  z.scaleTop = 0.9f;
  z.scaleBottom = 0.75f;
  z.minCount = minCount;
  z.maxCount = maxCount;
  z.maxOverlap = 0.1f;
  z.kinds = std::move(kinds);
  return z;
}

// Scenery that never changes: hills, skylines, waves, road marks, grass.
Zone Scenery(float top, float bottom, int count, std::vector<KindChoice> kinds, float span = 0, bool evenRow = false) {
  Zone z;
  z.evenRow = evenRow;
  z.top = top;
  z.bottom = bottom;
  // Equal limits fix the count, so it doesn't vary from picture to picture of the same shape.
  z.minCount = z.maxCount = count;
  // Scenery carries no differences.
  z.eligible = false;
  z.span = span;
  // Hills or waves may cover each other completely; with the default of 0.25 a few wide hills
  // would hardly fit side by side.
  z.maxOverlap = 1;
  z.kinds = std::move(kinds);
  return z;
}

// Objects standing on the ground. The zone stays eligible for differences and keeps the default
// overlap. Callers pass a scaleBottom above scaleTop, so that things lower in the picture look
// nearer.
Zone Ground(float top, float bottom, float scaleTop, float scaleBottom, int minCount, int maxCount,
            std::vector<KindChoice> kinds) {
  Zone z;
  z.top = top;
  z.bottom = bottom;
  z.scaleTop = scaleTop;
  z.scaleBottom = scaleBottom;
  z.minCount = minCount;
  z.maxCount = maxCount;
  z.kinds = std::move(kinds);
  return z;
}

// A new theme belongs at the end: inserting one earlier would shift the category of those after
// it.
std::vector<Theme> MakeThemes() {
  std::vector<Theme> themes;

  {
    Theme t;
    t.name = "city";
    // Each band begins on the row where the one before it ends, and together they run from 0 to 1,
    // so no row is left unpainted. The other themes keep to this too.
    t.bands = {{0.0f, 0.5f, {110, 170, 230}, {205, 228, 246}},
               {0.5f, 0.64f, {192, 190, 184}, {176, 173, 167}},
               {0.64f, 0.82f, {84, 86, 92}, {70, 72, 78}},
               {0.82f, 0.835f, {222, 220, 212}, {210, 208, 200}},
               {0.835f, 1.0f, {188, 184, 178}, {170, 166, 160}}};
    // Dashes come before cars so that the cars cover them. Both stay inside the dark band from
    // 0.64 to 0.82: dashes at 0.735, cars from 0.7 to 0.8. The skyline is 1.2 picture widths wide.
    t.zones = {
        Sun(0.1f, 0.22f),
        Sky(0.3f, 3, 5, {{"cloud", 3}, {"bird", 2}, {"balloon", 1}}),
        Scenery(0.5f, 0.5f, 1, {{"skyline", 1, {{150, 166, 192}}}}, 1.2f),
        Ground(0.505f, 0.52f, 0.72f, 0.78f, 4, 5, {{"building"}}),
        Ground(0.56f, 0.635f, 0.72f, 0.88f, 5, 7,
               {{"tree", 2}, {"street_lamp"}, {"bench"}, {"hydrant"}, {"traffic_light"}, {"mailbox"}, {"bush"}}),
        Scenery(0.735f, 0.735f, 9, {{"dash", 1, {{236, 234, 220}}}}, 0, true),
        Ground(0.7f, 0.8f, 0.95f, 1.05f, 2, 3, {{"car"}}),
        Ground(0.88f, 0.985f, 1.1f, 1.25f, 2, 4, {{"bench"}, {"hydrant"}, {"mailbox"}, {"flower", 2}, {"bush"}})};
    themes.push_back(t);
  }

  {
    Theme t;
    t.name = "forest";
    t.bands = {{0.0f, 0.46f, {130, 190, 230}, {215, 235, 230}}, {0.46f, 1.0f, {112, 170, 82}, {62, 125, 48}}};
    // Mountains stand on the horizon row 0.46 and the hills just below it, drawn later and so in
    // front. Tufts precede the trees and animals, which would otherwise have grass painted over
    // them.
    t.zones = {
        Sun(0.1f, 0.2f),
        Sky(0.28f, 2, 4, {{"cloud", 3}, {"bird", 2}}),
        Scenery(0.46f, 0.46f, 2, {{"mountain", 1, {{112, 132, 162}, {128, 140, 170}}}}, 0.6f),
        Scenery(0.465f, 0.47f, 3, {{"hill", 1, {{72, 132, 72}, {92, 146, 76}}}}, 0.5f),
        Scenery(0.52f, 1.0f, 16, {{"tuft", 1, {{52, 110, 40}, {90, 150, 60}}}}),
        Ground(0.5f, 0.58f, 0.55f, 0.7f, 5, 7, {{"pine", 2}, {"tree"}}),
        Ground(
            0.6f, 0.84f, 0.8f, 1.05f, 7, 9,
            {{"tree"}, {"pine"}, {"bush"}, {"deer"}, {"fox"}, {"rock"}, {"log"}, {"tent"}, {"mushroom"}, {"signpost"}}),
        Ground(0.87f, 0.99f, 1.1f, 1.25f, 3, 5, {{"mushroom"}, {"flower", 2}, {"rock"}, {"bush"}})};
    themes.push_back(t);
  }

  {
    Theme t;
    t.name = "seaside";
    t.bands = {{0.0f, 0.44f, {80, 160, 225}, {190, 225, 245}},
               {0.44f, 0.64f, {40, 110, 170}, {72, 152, 192}},
               {0.64f, 0.67f, {204, 184, 134}, {214, 194, 144}},
               {0.67f, 1.0f, {238, 214, 156}, {226, 196, 136}}};
    // Waves and sailboats keep within the water band, 0.44 to 0.64, and the beach things start at
    // 0.7, below the sand's upper edge at 0.67. Moving a band means moving these rows with it.
    t.zones = {
        Sun(0.1f, 0.2f),
        Sky(0.3f, 3, 5, {{"cloud", 3}, {"bird", 2}, {"kite", 1}}),
        Ground(0.445f, 0.45f, 0.62f, 0.66f, 0, 1, {{"lighthouse"}}),
        Scenery(0.48f, 0.62f, 12, {{"wave", 1, {{230, 242, 250}}}}),
        Ground(0.5f, 0.62f, 0.55f, 0.8f, 2, 3, {{"sailboat"}}),
        Ground(0.7f, 0.8f, 0.85f, 1.0f, 3, 4, {{"palm_tree"}, {"parasol", 2}, {"rock"}}),
        Ground(0.82f, 0.98f, 1.0f, 1.2f, 4, 6, {{"beach_ball"}, {"crab"}, {"starfish"}, {"bucket"}, {"parasol"}})};
    themes.push_back(t);
  }

  {
    Theme t;
    t.name = "farm";
    t.bands = {{0.0f, 0.45f, {120, 185, 240}, {210, 232, 250}},
               {0.45f, 0.6f, {152, 192, 92}, {130, 180, 80}},
               {0.6f, 1.0f, {120, 180, 70}, {85, 150, 55}}};
    t.zones = {Sun(0.1f, 0.2f),
               Sky(0.3f, 3, 5, {{"cloud", 3}, {"balloon", 1}, {"bird", 1}}),
               Scenery(0.45f, 0.455f, 3, {{"hill", 1, {{100, 160, 80}, {130, 176, 90}}}}, 0.55f),
               Scenery(0.6f, 1.0f, 14, {{"tuft", 1, {{70, 130, 45}, {100, 160, 60}}}}),
               Ground(0.5f, 0.56f, 0.6f, 0.7f, 3, 4, {{"barn"}, {"house"}, {"tree"}, {"haystack"}}),
               Ground(0.62f, 0.84f, 0.8f, 1.05f, 6, 8,
                      {{"cow", 2}, {"sheep", 2}, {"pig"}, {"tractor"}, {"fence"}, {"haystack"}, {"tree"}}),
               Ground(0.87f, 0.99f, 1.1f, 1.2f, 3, 5, {{"chicken", 2}, {"flower", 2}, {"fence"}, {"bush"}})};
    themes.push_back(t);
  }

  {
    Theme t;
    t.name = "park";
    t.bands = {{0.0f, 0.42f, {150, 200, 240}, {226, 240, 248}},
               {0.42f, 0.58f, {104, 168, 92}, {92, 158, 80}},
               {0.58f, 0.63f, {214, 196, 160}, {204, 186, 150}},
               {0.63f, 1.0f, {126, 186, 96}, {96, 160, 72}}};
    // No zone places an object's origin between 0.58 and 0.63, so nothing stands on that pale
    // strip.
    t.zones = {Sun(0.1f, 0.2f),
               Sky(0.3f, 3, 5, {{"kite", 2}, {"balloon", 2}, {"cloud", 2}, {"bird", 1}}),
               Scenery(0.42f, 0.425f, 3, {{"hill", 1, {{88, 150, 84}, {110, 166, 90}}}}, 0.5f),
               Ground(0.47f, 0.56f, 0.6f, 0.75f, 4, 6, {{"tree", 2}, {"pine"}, {"street_lamp"}, {"bush"}}),
               Ground(0.66f, 0.84f, 0.85f, 1.05f, 5, 7,
                      {{"bench", 2}, {"tree"}, {"street_lamp"}, {"mailbox"}, {"fence"}, {"bush"}, {"tent"}}),
               Ground(0.87f, 0.99f, 1.1f, 1.2f, 3, 5, {{"flower", 2}, {"beach_ball"}, {"bucket"}, {"mushroom"}})};
    themes.push_back(t);
  }

  {
    Theme t;
    t.name = "village";
    t.bands = {{0.0f, 0.4f, {236, 170, 120}, {250, 222, 176}},
               {0.4f, 0.62f, {150, 170, 96}, {128, 156, 84}},
               {0.62f, 0.76f, {160, 150, 140}, {146, 136, 126}},
               {0.76f, 1.0f, {180, 160, 110}, {160, 140, 96}}};
    // Cars and tractors keep to rows 0.66 to 0.74, inside the third band (0.62 to 0.76).
    t.zones = {Sun(0.12f, 0.22f),
               Sky(0.28f, 2, 4, {{"cloud", 2}, {"balloon", 1}, {"bird", 1}}),
               Scenery(0.4f, 0.405f, 2, {{"mountain", 1, {{150, 120, 130}, {170, 136, 140}}}}, 0.6f),
               Ground(0.48f, 0.58f, 0.62f, 0.76f, 4, 5, {{"house", 2}, {"barn"}, {"tree"}, {"pine"}}),
               Ground(0.66f, 0.74f, 0.9f, 1.0f, 2, 3, {{"car"}, {"tractor"}}),
               Ground(0.8f, 0.98f, 1.0f, 1.2f, 5, 7,
                      {{"mailbox"}, {"street_lamp"}, {"fence"}, {"chicken", 2}, {"haystack"}, {"bush"}, {"bench"},
                       {"hydrant"}, {"signpost"}})};
    themes.push_back(t);
  }

  return themes;
}

}  // namespace

// The local static is built on the first call, and the language makes that initialisation
// thread-safe. Later calls return the same list, so references into it stay valid until the
// program ends.
const std::vector<Theme>& AllThemes() {
  static const std::vector<Theme> themes = MakeThemes();
  return themes;
}

// Stops at the first problem. Besides unknown names it reports a kind that would be left without a
// body colour.
std::string CheckThemes() {
  for (const Theme& theme : AllThemes()) {
    for (const Zone& zone : theme.zones) {
      for (const KindChoice& choice : zone.kinds) {
        const Kind* kind = FindKind(choice.kind);
        if (!kind) return "theme " + theme.name + " names an unknown kind \"" + choice.kind + "\"";
        // Colours may come from the kind or from the theme, and one of the two must supply them.
        // The Scenery entries above bring their own.
        if (kind->bodyColors.empty() && choice.colors.empty()) {
          return "theme " + theme.name + " gives no colours for \"" + choice.kind + "\"";
        }
      }
    }
  }
  return {};
}

}  // namespace levelgen
