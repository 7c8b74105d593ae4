// The host's start: registerHostComponents registers, under their template names, every scene
// component type the host's content may name (the start scene's launcher, the start-up
// template, scene scripts, presentation pieces), so scenes and templates of a package can be
// built; safe to repeat. loadStartScene then loads the start scene, the first scene of the
// package's bundle "<platform>/scenes/start.assetpak", as the single scene (its launcher
// wakes and begins the start-up), lets the bundle go and runs the load-time hook
// (InitializeHandler). It throws std::runtime_error when the bundle is missing or holds no
// scene, or the scene holds no launcher. Main thread, with a running engine.
#pragma once

#include <string>

namespace Client {

void registerHostComponents();

// "<package root>/<platform>/scenes/start.assetpak".
std::string StartScenePath();
void loadStartScene();

}  // namespace Client
