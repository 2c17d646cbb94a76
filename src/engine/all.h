// Everything the game uses of the engine, in one include.
#pragma once
#include "engine/animator.h"
#include "engine/back_key.h"
#include "engine/button.h"
#include "engine/engine.h"
#include "engine/events.h"
#include "engine/graphic.h"
#include "engine/layout.h"
#include "engine/layout_group.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/recycled_list.h"
#include "engine/routine.h"
