#pragma once
// GStreamer's plugin registry, made ready before the page first needs media.

namespace pixmora::platform {

// The argument that makes the application's executable prepare the registry and exit.
inline constexpr const char* kPrepareMediaRegistryArgument = "--prepare-media-registry";

// Starts GStreamer in this process once, which writes its plugin registry to the
// user's cache folder when it is missing or stale (every plugin is scanned for
// that: half a second or more). The web process reads the same registry when the
// page starts its media, so the page no longer waits for that scan. Blocks while
// it runs. Nothing happens without GStreamer.
void prepare_media_registry();

// The same in a short-lived child, `program` run with the argument above, so the
// memory GStreamer keeps once started is not this process's for its whole life.
// Returns at once; the child is reaped from the main loop. The child inherits the
// environment as it is now, which GStreamer reads as it starts.
void prepare_media_registry_apart(const char* program);

}  // namespace pixmora::platform
