@echo off
echo preremove kvx-base 1.1-1>> var\log\sample-scripts.log
