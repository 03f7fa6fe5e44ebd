window.selvarin=window.selvarin||{invoke:function(c,a){return window.__selvarinIpc.invoke(c,a);}};
