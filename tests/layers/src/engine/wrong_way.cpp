// An engine file that reaches up into the game: the layering check must report it.
#include "gameplay/game.h"
#include "engine/object.h"
