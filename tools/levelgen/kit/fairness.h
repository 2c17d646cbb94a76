// The fairness rule every level must pass, and the phone the sizes are measured for.
//
// Sizes are millimetres on a 1080 x 1920 phone with a 5.5-inch screen (400.5 pixels per
// inch, 15.77 screen pixels per millimetre), where the play screen fits each picture into
// a frame of 1040 x 680 screen pixels. A 1024 x 768 picture is shown 906.7 pixels wide
// there, so one millimetre is 17.8 of its pixels and 7 mm is 125 of them.
#pragma once

namespace levelgen {

// How many places a level of the catalogue holds. Fewer than five is over before the clock
// matters (the generator draws 5 to 9); more than twelve crowds a 120 s level and the result
// row, and is what detect keeps by default. Both lie within the game's own limit of 0 to 64
// (data/content_limits.h), which the audit checks too.
constexpr int kFewestPlaces = 5;
constexpr int kMostPlaces = 12;

constexpr double kPhoneWidthPx = 1080;
constexpr double kPhoneHeightPx = 1920;
constexpr double kPhoneDiagonalInches = 5.5;
constexpr double kFrameWidthPx = 1040;  // the play screen's largest frame for one picture
constexpr double kFrameHeightPx = 680;

// Screen pixels per millimetre on that phone.
double ScreenPixelsPerMm();

// Picture pixels per millimetre once a picture of this size is shown on that phone.
double PicturePixelsPerMm(int width, int height);

struct FairnessRule {
  // A pixel whose colour moved at least this far (Delta E, on lightly smoothed pictures) is
  // clearly changed; a first-time player notices about 2.3.
  float clearDeltaE = 10;
  // Each place holds at least this much clearly changed area on the phone...
  double minChangedMm2 = 2.0;
  // ...whose mean colour change is at least this strong.
  float minContrast = 15;
  // No place is smaller than this across, on the phone (a fingertip).
  double minPlaceMm = 7.0;
  // Places are padded this far around what changed, and keep this far apart.
  double paddingMm = 0.75;
  double gapMm = 0.5;
  // Clearly changed specks outside every place smaller than this are compression noise;
  // anything larger is a change the catalogue does not list.
  double speckMm2 = 0.1;
  // A level holds this many places, and no place covers more than this share of the
  // picture (a place that large is found by tapping anywhere).
  int fewestPlaces = kFewestPlaces;
  int mostPlaces = kMostPlaces;
  double maxPlaceShare = 0.1;
  // Generator only: a mirrored object must differ from its mirror image on at least this
  // share of its pixels, and an object that changes must keep this share of itself in view.
  double minMirrorChange = 0.3;
  double minVisible = 0.6;
};

// The rule in pixels of a picture of the given size.
struct RulePixels {
  double perMm = 1;
  double minChanged = 0;  // pixels
  double minSide = 0;     // pixels
  double padding = 0;     // pixels
  double gap = 0;         // pixels
  double speck = 0;       // pixels
};
RulePixels InPixels(const FairnessRule& rule, int width, int height);

}  // namespace levelgen
