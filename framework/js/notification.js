if(window.selvarin){window.selvarin.notification={};}
