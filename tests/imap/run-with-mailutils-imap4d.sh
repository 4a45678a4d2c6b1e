#!/usr/bin/env bash
# Runs one command with private GNU mailutils imap4d servers on loopback
# ports, then stops them by their process ids:
#
#   run-with-mailutils-imap4d.sh COMMAND...
#
# The servers have one user (a virtual domain of their own, password file
# under the run's directory) whose INBOX is an mbox file that the command may
# write between its checks. The command sees MAILVANE_MAILUTILS_PORT,
# MAILVANE_MAILUTILS_USER, MAILVANE_MAILUTILS_PASSWORD and
# MAILVANE_MAILUTILS_INBOX (the mbox file). A second server on the same
# mailbox, MAILVANE_MAILUTILS_NOLOGIN_PORT, is set up with login-disabled:
# it lists LOGINDISABLED beside AUTH=PLAIN without offering TLS, and takes
# AUTHENTICATE PLAIN in the clear all the same; its log, which records every
# logon, is MAILVANE_MAILUTILS_NOLOGIN_LOG.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../free-port.sh"
. "$here/../mailutils-servers.sh"
mailutils_begin imap4d

port=$(free_port)
mailutils_start imap4d imap4d "$port" "" || exit 1
nologin_port=$(free_port)
mailutils_start imap4d nologin "$nologin_port" "login-disabled yes;" || exit 1

export MAILVANE_MAILUTILS_PORT=$port
export MAILVANE_MAILUTILS_NOLOGIN_PORT=$nologin_port
export MAILVANE_MAILUTILS_NOLOGIN_LOG=$base/nologin.log
export MAILVANE_MAILUTILS_USER=$user@$domain
export MAILVANE_MAILUTILS_PASSWORD=$password
export MAILVANE_MAILUTILS_INBOX=$base/home/INBOX
"$@"
