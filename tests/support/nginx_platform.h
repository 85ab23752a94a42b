// What the nginx fixture needs of the system: loopback sockets and starting and stopping nginx itself
// (nginx_platform_posix.cpp; nginx_platform_win32.cpp starts the Linux nginx through Wine).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A loopback socket bound to a free port; listening when asked (a peer that accepts but never answers).
int bound_socket(int& port, bool listening);
void close_socket(int socket);
int free_port();
bool port_answers(int port);
// Sends "GET <path>" to the loopback port and reads the answer to its end (10 s at most); whether any came.
bool http_get(int port, const std::string& path);
// A proxy set for the machine must not stand between the tests and their loopback server.
void bypass_proxy_for_loopback();
// Starts nginx with these arguments (its configuration writes nginx.pid into `dir`) and waits until it
// has bound its ports, which it does before writing its pid file: its process id then, or -1 when it
// ended first (another program took one of its ports since they were found free) or did not start.
int start_nginx(const std::vector<std::string>& arguments, const std::filesystem::path& dir);
void stop_nginx(int pid);
