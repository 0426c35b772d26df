@echo off
rem Runs after every installation: the message of the day names the release.
type etc\kvx-release > etc\motd
echo perpetual kvx-base 1.0-1>> var\log\sample-scripts.log
