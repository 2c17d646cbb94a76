// Keys and text input to the engine's text fields and the push developer panel.
#include "frontend/sdl/keyboard.h"

#include <SDL.h>

#include "engine/engine.h"
#include "engine/input_field.h"
#include "services/local/push_sim.h"

namespace frontend {

KeyboardInput::KeyboardInput(platform::Context& context) : ctx_(context) { SDL_StartTextInput(); }

bool KeyboardInput::Handle(const SDL_Event& ev) {
  engine::InputField* field = ctx_.engine ? engine::InputField::Focused(*ctx_.engine) : nullptr;
  switch (ev.type) {
    case SDL_TEXTINPUT:
      if (field) field->Type(ev.text.text);
      return true;
    case SDL_KEYDOWN:
      switch (ev.key.keysym.sym) {
        case SDLK_BACKSPACE:
          if (field) field->Backspace();
          break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
          if (field) field->Blur();
          break;
        case SDLK_ESCAPE:
        case SDLK_AC_BACK:
          // A phone's back key: leaves the text field first, then closes the top popup or panel.
          if (field)
            field->Blur();
          else if (ctx_.engine && ev.key.repeat == 0)
            ctx_.engine->PressBack();
          break;
        case SDLK_F2:
          if (ev.key.repeat == 0)
            if (ctx_.pushSim) ctx_.pushSim->ToggleDevPanel();
          break;
        default: break;
      }
      return true;
    case SDL_KEYUP:
    case SDL_TEXTEDITING: return true;
    default: return false;
  }
}

}  // namespace frontend
