// The completion callback that loaders, popups and adverts report through: one boolean.
#pragma once
#include <functional>

using Completion = std::function<void(bool)>;
