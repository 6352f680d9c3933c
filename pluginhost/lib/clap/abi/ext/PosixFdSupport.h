#pragma once
// clap.posix-fd-support (Linux): the host watches file descriptors of the plug-in in its main
// loop. Plug-in on_fd [main]; host register_fd, modify_fd, unregister_fd [main].
#include "clap/abi/Plugin.h"

extern "C" {

inline constexpr char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

typedef uint32_t clap_posix_fd_flags_t;
inline constexpr clap_posix_fd_flags_t CLAP_POSIX_FD_READ = 1u << 0;
inline constexpr clap_posix_fd_flags_t CLAP_POSIX_FD_WRITE = 1u << 1;
inline constexpr clap_posix_fd_flags_t CLAP_POSIX_FD_ERROR = 1u << 2;

struct clap_plugin_posix_fd_support {
    void (*on_fd)(const clap_plugin* plugin, int fd, clap_posix_fd_flags_t flags);
};
typedef clap_plugin_posix_fd_support clap_plugin_posix_fd_support_t;

struct clap_host_posix_fd_support {
    bool (*register_fd)(const clap_host* host, int fd, clap_posix_fd_flags_t flags);
    bool (*modify_fd)(const clap_host* host, int fd, clap_posix_fd_flags_t flags);
    bool (*unregister_fd)(const clap_host* host, int fd);
};
typedef clap_host_posix_fd_support clap_host_posix_fd_support_t;

}  // extern "C"

static_assert(sizeof(clap_plugin_posix_fd_support) == 8 && sizeof(clap_host_posix_fd_support) == 24);
