// An engine file that reaches up into the game: the layering check must report it.
#include "platform/engine/object.h"
#include "gameplay/game.h"
