#!/usr/bin/env python3
"""A loopback TCP proxy that delays each direction by a fixed time.

Every chunk is passed on DELAY seconds after it arrived, in order, so the
link has a round trip of twice the delay and no limit on throughput. For
each connection it appends one line to the stats file when the connection
ends: "<commands> <round trips> <bytes up> <bytes down> <milliseconds>",
where commands are the lines the client sent, a round trip is each time
the client sent again after the server had answered, and the time runs
from the client's connect to the end of the last delivery either way, so
every client is timed the same way whatever it does inside.

With a fourth argument TRACE_DIR, each connection also leaves a file
TRACE_DIR/<n>.trace with one line per chunk as the proxy read it:
"<ms since connect> <up|down> <bytes> <its first line>", to see where a
conversation waits.

    delay_proxy.py TARGET_PORT DELAY_SECONDS STATS_FILE PORT_FILE [TRACE_DIR]
"""
import asyncio
import itertools
import os
import socket
import sys


def ack_at_once(writer):
    """Keeps the proxy's own socket from delaying its acknowledgements.

    Linux holds back the acknowledgement of data that arrives soon after the
    socket has sent some, hoping to ride on the answer. A server that holds a
    small reply until its last one is acknowledged then waits up to 40 ms,
    but only for clients whose timing put the proxy into that mode: a
    client that writes ahead of the greeting is one. A link passes
    acknowledgements on and makes none of its own, so the proxy answers
    every chunk at once; the flag lasts only a while and is set again after
    each read and each write.
    """
    sock = writer.get_extra_info("socket")
    if sock is not None and hasattr(socket, "TCP_QUICKACK"):
        try:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
        except OSError:
            pass


async def pump(reader, writer, delay, on_data, reader_side):
    """Passes what reader gets on to writer after delay; reader_side is the
    writer of the reader's own connection, for its acknowledgements."""
    queue = asyncio.Queue()
    loop = asyncio.get_running_loop()

    async def deliver():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()
            ack_at_once(writer)
        try:
            writer.write_eof()
        except (OSError, RuntimeError):
            pass

    task = asyncio.create_task(deliver())
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            ack_at_once(reader_side)
            on_data(data)
            queue.put_nowait((loop.time() + delay, data))
    except (ConnectionError, OSError):
        pass
    queue.put_nowait((0, None))
    try:
        await task
    except (ConnectionError, OSError):
        pass


async def main():
    target_port, delay, stats_file, port_file = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3], sys.argv[4]
    trace_dir = sys.argv[5] if len(sys.argv) > 5 else None
    numbers = itertools.count(1)

    async def handle(client_reader, client_writer):
        loop = asyncio.get_running_loop()
        started = loop.time()
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
        counts = {"commands": 0, "turns": 0, "up": 0, "down": 0, "last": "down"}
        trace = []

        def note(direction, data):
            if trace_dir is not None:
                first = data.split(b"\n", 1)[0][:60]
                trace.append("%.1f %s %d %r" % ((loop.time() - started) * 1000, direction, len(data), first))

        def up(data):
            note("up", data)
            counts["commands"] += data.count(b"\n")
            counts["up"] += len(data)
            if counts["last"] == "down":
                counts["turns"] += 1
            counts["last"] = "up"

        def down(data):
            note("down", data)
            counts["down"] += len(data)
            counts["last"] = "down"

        await asyncio.gather(pump(client_reader, server_writer, delay, up, client_writer),
                             pump(server_reader, client_writer, delay, down, server_writer))
        elapsed = (asyncio.get_running_loop().time() - started) * 1000
        for w in (client_writer, server_writer):
            w.close()
        with open(stats_file, "a") as f:
            f.write("%d %d %d %d %.1f\n" % (counts["commands"], counts["turns"], counts["up"], counts["down"], elapsed))
        if trace_dir is not None:
            with open(os.path.join(trace_dir, "%d.trace" % next(numbers)), "w") as f:
                f.write("\n".join(trace) + "\n")

    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    with open(port_file, "w") as f:
        f.write(str(server.sockets[0].getsockname()[1]))
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
