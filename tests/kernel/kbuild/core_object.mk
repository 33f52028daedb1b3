# The prebuilt kernel core object as a member of a module (included by every
# Kbuild that links it; the object comes from $(ZORV_CORE_OBJECT)).
#
# kbuild compiles no prebuilt object, so it would neither write the object's
# .cmd file (modpost of a kernel with versioned symbols reads every member's
# .cmd file) nor run objtool on it (the core would have no ORC unwind data
# and no return-site and retpoline-site tables). This rule does both: the
# copy goes through if_changed, which saves the command in the .cmd file,
# and objtool runs with kbuild's own arguments. The object is an `ld -r`
# product, so objtool gets --link as kbuild gives it for linked objects.
quiet_cmd_core_object = COPY    $@
      cmd_core_object = cp $< $@ $(cmd_objtool)

$(obj)/vpn-kernel-core.o: objtool-enabled := y
$(obj)/vpn-kernel-core.o: objtool-args += --link
$(obj)/vpn-kernel-core.o: $(ZORV_CORE_OBJECT) FORCE
	$(call if_changed,core_object)
	$(call cmd,gen_objtooldep)

targets += vpn-kernel-core.o
