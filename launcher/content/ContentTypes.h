// Registers the script binding of the content loader, Client.BundleLoader, with the
// bound-type registry (group `Client`). Call once at start-up, before the first script
// environment is made; repeated calls do nothing. Main thread only.
//
// Scripts see Instance, the path functions and storage names, sAssetURL (null while absent;
// setting it, null clearing it), Init, LoadPublic, loadBundle, clear, collectDependences,
// getStreamingTexture, loadAllJS, logcached, Manifest, loadingN and bundleUseStates, and the
// frame-stepped routines syncLoadBundle, loadScene and getWebRequestTexture, which a script
// call starts on the launcher object (the result comes through the callback). The generic
// asset loaders stay host-side.
//
// Of the update side (ContentUpdate) scripts see BundleVersion (read and write),
// LocalBundleVersion (read only), StreamingVersion, fitVersion (null when no archive fits),
// GetBundleVersion, getFileSize, getFileMd5 and the static readString (its text an in/out
// holder), unzip and unzip2path, and its routines (checkServerVersionInfo, GetStreamingVersion,
// checkFirstCopy, CheckCopyDB, checkDBUpdate, checkUpdate, checkStreamingFull, checkExtraFiles),
// started on the launcher object like the loader's.
#pragma once

namespace script {
template <class T> class Class;
}

namespace Client {
class BundleLoader;

void RegisterContentTypes();
// The update side's members of the binding (ContentUpdateMembers.cpp).
void BindContentUpdateMembers(script::Class<BundleLoader>& c);
}
