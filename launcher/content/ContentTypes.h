// Registers the script binding of the content loader, Client.BundleLoader, with the
// bound-type registry (group `Client`). Call once at start-up, before the first script
// environment is made; repeated calls do nothing. Main thread only.
//
// Scripts see Instance, the path functions and storage names, sAssetURL (the empty text
// while absent; setting it), Init, LoadPublic, loadBundle, clear, collectDependences,
// getStreamingTexture, loadAllJS, logcached, Manifest, loadingN and bundleUseStates. The
// generic asset loaders stay host-side, and so do the frame-stepped routines (syncLoadBundle,
// loadScene, getWebRequestTexture): scripts reach scene loads through the launcher.
#pragma once

namespace Client {
void RegisterContentTypes();
}
