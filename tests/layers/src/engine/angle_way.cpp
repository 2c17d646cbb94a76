// An engine file that reaches up into the game through an angle-bracket include: reported too.
#include <gameplay/game.h>
#include <vector>
