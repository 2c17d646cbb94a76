// The difficulty estimate of a level's places measured on its two pictures (any pair: drawn
// or made from a photograph), and the sidecar record difficulty.txt keeps for each level.
#pragma once
#include <string>
#include <vector>

#include "catalogue.h"
#include "photo.h"
#include "picture.h"
#include "places.h"

namespace levelgen {

// Each place's estimate: the audit's figures (size, changed area, contrast), the saliency
// of what clearly changed inside it (in whichever picture it is the more salient: an added
// thing is only in the second) and the clutter of a ring around it. False with the
// reason when the pictures cannot be compared.
bool EstimatePlaces(const Picture& a, const Picture& b, const std::vector<Place>& places,
                    std::vector<PlaceDifficulty>& out, std::string& error);

// One line of difficulty.txt: the level's estimate (the mean of its places'), the hardest
// place's and each place's, in the order of the line's points. `edits` names each place's
// kind of change.
std::string DifficultyLine(const LevelEntry& entry, const std::vector<std::string>& edits,
                           const std::vector<PlaceDifficulty>& places);

// The level's figure from its places': the mean, and the largest.
double LevelDifficulty(const std::vector<PlaceDifficulty>& places);
double HardestDifficulty(const std::vector<PlaceDifficulty>& places);

}  // namespace levelgen
