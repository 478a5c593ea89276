# Corrects the LV2 description the framework generates (dsp.ttl):
# - each parameter gets its ID as lv2:symbol; without one, hosts derive a
#   symbol from the URI and a jalv user would have to write
#   "zirlin_zirlin_verb_decay=5" instead of "decay=5";
# - the empty homepage and mailbox of the maintainer, which hosts resolve to
#   the path of the .ttl file itself, are left out.
#   cmake -DTTL=<bundle>/dsp.ttl -P ZirlinLv2Manifest.cmake
file(READ "${TTL}" text)
foreach(id space decay tone birds chatter sensitivity mix)
    string(REPLACE "plug:${id}\n\ta lv2:Parameter ;\n\trdfs:label"
                   "plug:${id}\n\ta lv2:Parameter ;\n\tlv2:symbol \"${id}\" ;\n\trdfs:label" text "${text}")
endforeach()
string(REPLACE "\t\tfoaf:homepage <> ;\n" "" text "${text}")
string(REPLACE "\t\tfoaf:mbox <> ;\n" "" text "${text}")
file(WRITE "${TTL}" "${text}")
