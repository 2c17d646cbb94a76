// Everything the game uses of the engine, in one include.
#pragma once
#include "platform/engine/animator.h"
#include "platform/engine/back_key.h"
#include "platform/engine/button.h"
#include "platform/engine/engine.h"
#include "platform/engine/events.h"
#include "platform/engine/graphic.h"
#include "platform/engine/layout.h"
#include "platform/engine/layout_group.h"
#include "platform/engine/math.h"
#include "platform/engine/object.h"
#include "platform/engine/routine.h"
