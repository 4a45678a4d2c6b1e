# Sourced by the scripts that start servers: free_port prints a loopback
# port that nothing listens on at this moment (the system's choice).
free_port() {
  perl -MIO::Socket::INET -e \
    'print IO::Socket::INET->new(Listen => 1, LocalAddr => "127.0.0.1", LocalPort => 0, ReuseAddr => 1)->sockport'
}
