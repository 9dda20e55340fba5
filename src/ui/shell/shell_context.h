#pragma once

namespace kavri::app {
class AppState;
class AuthModel;
class Updater;
} // namespace kavri::app

namespace kavri::shell {

// What the window hands to every part of it: the window's application model,
// the shared account model and the updater.
struct ShellContext {
    app::AppState* state = nullptr;
    app::AuthModel* auth = nullptr;
    app::Updater* updater = nullptr;
};

} // namespace kavri::shell
